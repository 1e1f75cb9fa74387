// Compiled only to parse the tests' common headers once (see CMakeLists.txt).
