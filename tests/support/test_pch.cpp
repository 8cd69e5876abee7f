// The translation unit that carries the test programs' shared precompiled
// header (tests/CMakeLists.txt); it has nothing of its own.
