# vantle_pack_assets(<target> <web build folder> [<accessor>])
#
# A static library holding the packed asset table of the folder: every file brotli-compressed,
# the perfect-hash maps and the script hashes, reached through the accessor, a qualified C++
# function name returning `const vantle::config::EmbeddedAssets&` (default
# vantle::config::embedded_assets, the one the program uses). Tables packed for tests name an
# accessor of their own, so that several tables can be linked into one program.
#
# The pack step runs again only when a file of the folder, the folder's listing or the packer
# changes: the packer writes a depfile naming every file and every folder it walked.
set(VANTLE_ASSET_QUALITY 11 CACHE STRING "brotli quality (0-11) of the packed web build")

function(vantle_pack_assets target dist)
  set(accessor vantle::config::embedded_assets)
  if(ARGC GREATER 2)
    set(accessor "${ARGV2}")
  endif()
  if(NOT IS_ABSOLUTE "${dist}")
    get_filename_component(dist "${dist}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(NOT IS_DIRECTORY "${dist}")
    message(WARNING "web build folder ${dist} does not exist yet; the pack step will fail until it does")
  endif()

  # The same folder under the same accessor is packed once; later targets link that table.
  string(MD5 packed_id "${dist}|${accessor}")
  get_property(first GLOBAL PROPERTY VANTLE_PACKED_${packed_id})
  if(first)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${first})
    return()
  endif()
  set_property(GLOBAL PROPERTY VANTLE_PACKED_${packed_id} ${target})

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(index ${out}/assets_index.cpp)
  set(blob ${out}/assets_blob.bin)
  # The packer's depfile is handed to Ninja as written (absolute paths, '#' and '$' escaped
  # for Ninja); CMake's rewriting of depfiles drops those escapes.
  file(RELATIVE_PATH index_in_build ${CMAKE_BINARY_DIR} ${index})
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 OLD)
  add_custom_command(
    OUTPUT ${index} ${blob}
    COMMAND vantle_asset_pack --entry ${accessor} --quality ${VANTLE_ASSET_QUALITY}
            --depfile ${out}/assets.d --depfile-target ${index_in_build} ${dist} ${out}
    DEPFILE ${out}/assets.d
    DEPENDS vantle_asset_pack
    COMMENT "Packing web assets of ${dist}"
    VERBATIM)
  cmake_policy(POP)
  # The index pulls the blob in with .incbin, which the compiler's dependency scan misses.
  set_source_files_properties(${index} PROPERTIES OBJECT_DEPENDS ${blob})

  add_library(${target} STATIC ${index})
  target_link_libraries(${target} PUBLIC vantle_config_core)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  vantle_warnings(${target})
endfunction()
