// A stand-in for the MCP server executable in `serve` tests (never shipped): echoes its
// standard input to standard output behind "mcp:" and exits with the code given in
// ORVIK_FAKE_MCP_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fputs("mcp:", stdout);
  for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(c);
  std::fflush(stdout);
  const char* code = std::getenv("ORVIK_FAKE_MCP_EXIT");
  return code == nullptr ? 0 : std::atoi(code);
}
