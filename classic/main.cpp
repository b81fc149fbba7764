/*
 * Runs the shared driver with the classic profile and engine; its result becomes the exit status.
 */
#include "classic/classic_engine.h"
#include "classic/classic_profile.h"
#include "core/run_driver.h"

int main(int argc, char** argv) { return runDriver(argc, argv, classicProfile, classicEngine); }
