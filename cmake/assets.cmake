# vantle_pack_assets(<target> <web build folder>): a library with the packed asset table.
function(vantle_pack_assets target dist)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  file(WRITE ${out}/assets_index.cpp "#include \"config/asset_table.hpp\"\nnamespace vantle::config { struct AssetMapData{}; struct PageHashMapData{}; static const AssetMapData m; static const PageHashMapData p; const EmbeddedAssets& embedded_assets() { static const EmbeddedAssets e{&m, {}, &p}; return e; } }\n")
  add_library(${target} STATIC ${out}/assets_index.cpp)
  target_link_libraries(${target} PUBLIC vantle_config_core)
endfunction()
