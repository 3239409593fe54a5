/*
 * Formats find locators and grounding targets, and builds them from command-line options. Both
 * display and debug index fixed name tables by the numeric value of the kind enum, so each table
 * must list its names in the enum's order. debug wraps the held text through text::debug_text,
 * which supplies the quoting and escaping. The two builders return the first option present and
 * report an error when none is.
 */
#include "session/locator.hpp"

#include "core/text/debug_text.hpp"

namespace orvik {
namespace {

// Indexed by By::Kind, so both tables follow Name, Role, Description.
constexpr std::string_view kByPrefixes[] = {"name=", "role=", "description="};
constexpr std::string_view kByVariants[] = {"Name", "Role", "Description"};
// Indexed by GroundTarget::Kind, ending with Coords.
constexpr std::string_view kTargetVariants[] = {"Name", "Role", "Description", "Text", "Coords"};

// Produces Variant(escaped text); the parentheses come from here and the quotes from debug_text,
// e.g. Name("OK").
std::string variant_with_text(std::string_view variant, std::string_view text) {
  std::string out(variant);
  out += '(';
  out += text::debug_text(text);
  out += ')';
  return out;
}

}  // namespace

// Plain concatenation: name "OK" gives "name=OK", and an empty name gives "name=".
std::string By::display() const {
  return std::string(kByPrefixes[static_cast<size_t>(kind_)]) + text_;
}

std::string By::debug() const {
  return variant_with_text(kByVariants[static_cast<size_t>(kind_)], text_);
}

std::string GroundTarget::debug() const {
  const std::string_view variant = kTargetVariants[static_cast<size_t>(kind_)];
  // Coords prints its two numbers instead of the empty text, e.g. Coords(-5, 300).
  if (kind_ == Kind::Coords) {
    return std::string(variant) + "(" + std::to_string(x_) + ", " + std::to_string(y_) + ")";
  }
  return variant_with_text(variant, text_);
}

Result<By, std::string> by_from_args(std::optional<std::string> name,
                                     std::optional<std::string> role) {
  // The optionals are taken by value, so their strings can be moved out. A present but empty
  // string still wins.
  if (name) return By::name(std::move(*name));
  if (role) return By::role(std::move(*role));
  return Err(std::string("must provide --name or --role"));
}

// There is no option for Coords; that kind is made only through GroundTarget::coords.
Result<GroundTarget, std::string> ground_target_from_args(std::optional<std::string> name,
                                                          std::optional<std::string> role,
                                                          std::optional<std::string> description,
                                                          std::optional<std::string> text) {
  if (name) return GroundTarget::name(std::move(*name));
  if (role) return GroundTarget::role(std::move(*role));
  if (description) return GroundTarget::description(std::move(*description));
  if (text) return GroundTarget::text_target(std::move(*text));
  return Err(std::string("must provide --name, --role, --description, or --text"));
}

}  // namespace orvik
