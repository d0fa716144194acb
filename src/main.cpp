/*
 * Entry point: everything happens in vantle::run, which exits the process on start-up failure.
 */
#include "src/lib/vantle.hpp"

int main() { vantle::run(); }
