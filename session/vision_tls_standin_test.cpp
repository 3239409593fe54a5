// A TLS peer with a self-signed certificate must be refused (natively, an openssl s_server
// child on 127.0.0.1 that ends after two connections).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "session/vision.hpp"
#include "session/vision_test_env.hpp"
#include "tests/support/fake_http_server.hpp"

// Passed to `posix_spawnp` so each child inherits this process's current environment.
extern char** environ;

namespace orvik {
namespace {

// Runs a program with its output discarded; waits for it unless `background` takes the pid.
int run(const std::vector<std::string>& argv, pid_t* background = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so openssl's chatter never mixes into the test
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // `posix_spawnp` looks `args[0]` up on PATH. A missing program fails here or in the child, and
  // either way `run` reports failure to the caller.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal returns -1, the same value as a spawn failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VisionTls, SelfSignedPeerIsRefused) {
  // The directory is named after the pid so parallel test processes never share key files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvik-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
           "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "openssl is not available";
  }
  const uint16_t port = test::unused_loopback_port();
  pid_t server = 0;
  // `-naccept 2` makes the server end after two connections: the first attempt and the one retry
  // named in the expected message.
  ASSERT_EQ(run({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                 cert, "-key", key, "-www", "-naccept", "2", "-quiet"},
                &server),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it start listening

  // Clears every provider, key and proxy variable, so only the base URL set next steers the
  // client.
  test::ScopedEnv env;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  env.set("ORVIK_VISION_BASE_URL", url);
  VisionClient client;
  std::string error;
  client.backend = http::make_platform_backend(error);
  client.timeout = std::chrono::milliseconds(3000);
  const uint8_t jpeg[] = {1, 2, 3};
  // Three bytes are not a real JPEG. The request is expected to fail at the TLS handshake, before
  // the body matters.
  const auto result = vision_locate(client, "x", jpeg, 10, 10);

  // The server is stopped and the directory removed before any ASSERT, because a failing ASSERT
  // returns early and would leave the child running.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Vision error: openai-compat locate request (retry after connect error): error "
            "sending request for url (" +
                url + ")");
}

}  // namespace
}  // namespace orvik
