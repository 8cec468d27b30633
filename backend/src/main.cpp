/*
 * Program entry point: run's result becomes the exit status.
 */
#include "process/process.hpp"

int main(int argc, char** argv) { return kavix::backend::run(argc, argv); }
