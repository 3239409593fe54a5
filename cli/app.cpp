/*
 * Drives one run of the program. The DPI call comes before parsing, logging is installed only for
 * verbose runs, and the parsed command goes to doctor, verify or the general dispatcher. Doctor
 * and verify set the exit status from their own outcome; other commands that fail print "orvik: "
 * and the error to stderr and exit with 1.
 */
#include "cli/app.hpp"

#include "cli/cli.hpp"
#include "cli/dispatch.hpp"
#include "cli/doctor.hpp"
#include "cli/verify.hpp"
#include "core/log.hpp"
#include "core/system/console.hpp"
#include "core/system/dpi.hpp"
#include "core/system/env.hpp"

namespace orvik::cli {
namespace {

void install_log_subscriber() {
  log::SubscriberOptions options;
  options.color = !env::is_nonempty("NO_COLOR");
  if (!log::install(std::move(options))) console::fatal("Unable to install global subscriber");
}

int fail(const std::string& message) {
  (void)console::write_all(console::Stream::Err, "orvik: " + message + "\n");
  return 1;
}

}  // namespace

int run_app(const std::vector<Arg>& args) {
  ensure_dpi_awareness();
  Cli cli = Cli::parse(args);
  if (cli.verbose) install_log_subscriber();

  if (std::holds_alternative<commands::Doctor>(cli.command)) {
    const std::vector<doctor::DoctorCheck> checks = doctor::doctor_checks();
    console::print(doctor::doctor_report(checks));
    return doctor::any_failed(checks) ? 1 : 0;
  }
  if (const auto* verify = std::get_if<commands::Verify>(&cli.command)) {
    // A true result from verify_main gives exit status 1, false gives 0.
    return verify::verify_main(verify->strict_cursor) ? 1 : 0;
  }
  Result<void, std::string> outcome = run_command(std::move(cli));
  return outcome.ok() ? 0 : fail(outcome.error());
}

}  // namespace orvik::cli
