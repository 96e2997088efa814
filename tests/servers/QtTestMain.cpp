#include "tests/servers/QtTestApp.h"

// Registered before main runs, so every case finds the application made.
static ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);
