#pragma once
// Where this build keeps its tree, its test executables and its sources. The paths are compiled
// into one small generated file of the build (TestPaths.cpp.in), not into every test file, so a
// test file's object is the same in every build folder and compiler caches can share it.

// The build folder (the bundle root: bin/, lib/, libexec/mendquill/, share/mendquill/).
const char *mqBuildRoot();
// The source tree (third_party_bin/ and the committed test data).
const char *mqSourceRoot();
// The folder of the test executables and the fake services (<build>/tests).
const char *mqTestBinDir();
