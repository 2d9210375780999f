// A mail system for tests: folders and items set up per kind, every logon and
// logoff counted. Items are found again by their key; an item's text is
// rendered as it stands and ends at its first zero byte.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail::test {

struct FakeItem {
  std::string subject;
  std::string key;
  std::string text;
  int32_t date = 0;
  int32_t size = 0;
  bool attachment = false;
};

struct FakeFolder {
  std::string name;
  std::string path;
  std::vector<FakeItem> items;
};

struct FakeScenario {
  bool logon_ok = true;
  bool attachments = false;  // SupportsAttachments
  std::vector<FakeFolder> folders;
};

// What the fakes of each kind offer and what was asked of them.
struct FakeMailWorld {
  std::array<FakeScenario, kMailSystemCount> scenario;
  std::array<int, kMailSystemCount> logons{};
  std::array<int, kMailSystemCount> logoffs{};
  std::array<std::string, kMailSystemCount> logon_dir;
  std::array<int, kMailSystemCount> opens{};
  std::array<int, kMailSystemCount> closes{};
  int created = 0;
  int destroyed = 0;
};

FakeMailWorld& World();
void ResetWorld();

std::unique_ptr<TMailSystem> NewFakeMailSystem(TMailSystemKind kind);

// The display text the fake gives an item of a folder.
std::string FakeDisplay(TMailSystemKind kind, const std::string& folder, const std::string& subject);

}  // namespace kelm::mail::test
