#pragma once
// What a session operation looks for: `By`, the locator of Session::find (a name or a role), and
// `GroundTarget`, the target of Session::ground, whose kind decides which grounding tiers apply.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace orvik {

class By {
 public:
  // The order is the variant index.
  enum class Kind : uint8_t { Name, Role, Description };

  static By name(std::string text) { return By(Kind::Name, std::move(text)); }
  static By role(std::string text) { return By(Kind::Role, std::move(text)); }
  static By description(std::string text) { return By(Kind::Description, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "name=OK", "role=button", "description=..."; nothing quoted or escaped.
  std::string display() const;
  // Name("OK"), with the text escaped as in every debug form of the program.
  std::string debug() const;

  friend bool operator==(const By&, const By&) = default;

 private:
  By(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class GroundTarget {
 public:
  // The order is the kind number by which a grounding tier declares what it handles.
  enum class Kind : uint8_t { Name, Role, Description, Text, Coords };

  static GroundTarget name(std::string text) { return {Kind::Name, std::move(text)}; }
  static GroundTarget role(std::string text) { return {Kind::Role, std::move(text)}; }
  static GroundTarget description(std::string text) { return {Kind::Description, std::move(text)}; }
  static GroundTarget text_target(std::string text) { return {Kind::Text, std::move(text)}; }
  static GroundTarget coords(int32_t x, int32_t y) {
    GroundTarget target(Kind::Coords, {});
    target.x_ = x;
    target.y_ = y;
    return target;
  }

  Kind kind() const { return kind_; }
  // The held text; empty for Coords.
  const std::string& text() const { return text_; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }

  // Name("OK"), Text("a\u{301}"), Coords(-5, 300).
  std::string debug() const;

  friend bool operator==(const GroundTarget&, const GroundTarget&) = default;

 private:
  GroundTarget(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// --name wins over --role; neither given is "must provide --name or --role". An empty value
// counts as given.
Result<By, std::string> by_from_args(std::optional<std::string> name,
                                     std::optional<std::string> role);
// The first given of --name, --role, --description, --text.
Result<GroundTarget, std::string> ground_target_from_args(std::optional<std::string> name,
                                                          std::optional<std::string> role,
                                                          std::optional<std::string> description,
                                                          std::optional<std::string> text);

}  // namespace orvik
