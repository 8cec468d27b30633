// Entry point: everything happens in `run`, which never returns.
namespace kavix {
[[noreturn]] void run(int argc, char** argv);
}

int main(int argc, char** argv) {
  kavix::run(argc, argv);
  __builtin_trap();  // not reached: `run` ends the process itself
}
