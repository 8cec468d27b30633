#include "core/server.hpp"

int main(int argc, char** argv) { return kavix::backend::run(argc, argv); }
