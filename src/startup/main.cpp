/*
 * Passes the arguments to start_up with default options, never returning.
 */
#include "startup/startup.hpp"

int main(int argc, char** argv) { talquin::start_up(argc, argv); }
