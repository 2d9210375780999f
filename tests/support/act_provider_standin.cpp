// A stand-in for the contact-database provider: one database whose contacts,
// fields and history entries the test adds, the members the engine calls,
// and a log of the calls that open, validate, close and go to contacts.
// Tests copy it beside the engine as libKELMACT.so.
#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kelmact.h"

namespace {

// Answers the contact-database calls out of in-memory globals that the actstandin_ functions fill.
// A caller obtains the database object from ACT_CreateObject, and ACT_Invoke then hands out the
// contacts, history and fields objects, choosing behaviour by the object's kind and the member
// name. Contacts and history each have a cursor, so their reads depend on earlier goto, move or
// scope calls. All state is shared by the whole module, so a test resets it first, then configures
// and adds data.
struct History {
  double date = 0;
  int32_t type = 0;
  std::string regarding, attachment;
};
struct Contact {
  std::string id;
  std::map<int32_t, std::string> values;
  std::vector<History> history;
};

enum Kind { kDatabase, kContacts, kHistory, kFields };
struct Object {
  Kind kind;
};
// Indexed by Kind, so the order must match the enum. The objects carry no data of their own, and
// being static they need no freeing.
Object g_objects[] = {{kDatabase}, {kContacts}, {kHistory}, {kFields}};

std::map<int32_t, std::string> g_labels;
std::vector<Contact> g_contacts;
std::string g_log, g_user, g_password, g_text;
bool g_multi_user = false, g_open_fails = false, g_error = false, g_installed = true;
// Cursors into g_contacts and into the scoped contact's history; a value at or past the size means
// no current row.
size_t g_current = 0, g_entry = 0;
std::string g_scope;

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
void Bool(KelmActVariant* r, bool v) {
  r->type = KELMACT_BOOLEAN;
  r->integer = v ? 1 : 0;
}
// The text is kept in g_text, so the returned pointer holds only until the next Text call.
void Text(KelmActVariant* r, const std::string& s) {
  g_text = s;
  r->type = KELMACT_TEXT;
  r->text = g_text.c_str();
}
// Integers become decimal text, so an id may arrive in either form; a missing argument or another
// type gives an empty string.
std::string Arg_Text(const KelmActVariant* args, int32_t count, int32_t i) {
  if (i >= count) return {};
  if (args[i].type == KELMACT_TEXT && args[i].text) return args[i].text;
  if (args[i].type == KELMACT_INTEGER) return std::to_string(args[i].integer);
  return {};
}
// Looks the scope id up afresh on each call, so no pointer into g_contacts outlives a later
// push_back. Null means no contact has that id.
const std::vector<History>* Scoped() {
  for (const Contact& c : g_contacts)
    if (c.id == g_scope) return &c.history;
  return nullptr;
}
std::vector<std::string> g_values;  // texts of the last getdataex

}  // namespace

extern "C" {

void actstandin_reset() {
  g_labels.clear();
  g_contacts.clear();
  g_log.clear();
  g_user = g_password = "";
  g_multi_user = g_open_fails = g_error = false;
  g_installed = true;
  g_current = g_entry = 0;
}
void actstandin_configure(int multi_user, const char* user, const char* password, int open_fails, int installed) {
  g_multi_user = multi_user != 0;
  g_user = user;
  g_password = password;
  g_open_fails = open_fails != 0;
  g_installed = installed != 0;
}
void actstandin_add_field(int32_t number, const char* label) { g_labels[number] = label; }
void actstandin_add_contact(const char* id) { g_contacts.push_back({id, {}, {}}); }
// Applies to the contact added last, so actstandin_add_contact must come first; the same holds for
// history entries.
void actstandin_set_value(int32_t field, const char* value) { g_contacts.back().values[field] = value; }
// Field 25 of the contact at index `contact` (a later change of its text).
void actstandin_set_value_of(int32_t contact, const char* value) {
  if (contact >= 0 && static_cast<size_t>(contact) < g_contacts.size()) g_contacts[static_cast<size_t>(contact)].values[25] = value;
}
void actstandin_add_history(double date, int32_t type, const char* regarding, const char* attachment) {
  g_contacts.back().history.push_back({date, type, regarding, attachment});
}
// The pointer is good only until the log next changes. A session might read
// "create;open:C:\A;validate:ann/x;close;".
const char* actstandin_log() { return g_log.c_str(); }

void* ACT_CreateObject(const char* class_name) {
  if (!g_installed || !Same(class_name, KELMACT_DATABASE_CLASS)) return nullptr;
  g_log += "create;";
  return &g_objects[kDatabase];
}

void ACT_Release(void* /*object*/) {}

// Returns 0 on success and 1 for an unknown member, a missing needed argument or no current row.
// The result is cleared first, so a member that sets nothing yields an empty variant with 0.
int32_t ACT_Invoke(void* object, const char* member, KelmActVariant* args, int32_t count, KelmActVariant* r) {
  *r = KelmActVariant{};
  const Kind kind = static_cast<Object*>(object)->kind;
  if (kind == kDatabase) {
    if (Same(member, "open")) {
      g_log += "open:" + Arg_Text(args, count, 0) + ";";
      // Overwritten by validateuser, so "error" reports whichever of the two calls came last.
      g_error = g_open_fails;
    } else if (Same(member, "error")) {  // also "Error": member names ignore case
      Bool(r, g_error);
    } else if (Same(member, "IsMultiUser")) {
      Bool(r, g_multi_user);
    } else if (Same(member, "validateuser")) {
      g_log += "validate:" + Arg_Text(args, count, 0) + "/" + Arg_Text(args, count, 1) + ";";
      g_error = Arg_Text(args, count, 0) != g_user || Arg_Text(args, count, 1) != g_password;
    } else if (Same(member, "contact")) {
      r->type = KELMACT_OBJECT;
      r->object = &g_objects[kContacts];
    } else if (Same(member, "NoteHistory")) {
      r->type = KELMACT_OBJECT;
      r->object = &g_objects[kHistory];
    } else if (Same(member, "close")) {
      g_log += "close;";
    } else {
      return 1;
    }
    return 0;
  }
  if (kind == kFields) {
    if (!Same(member, "Label") || count < 1) return 1;
    // An unknown field number gives an empty label, not a failure.
    Text(r, g_labels[args[0].integer]);
    return 0;
  }
  if (kind == kContacts) {
    if (Same(member, "FIELDS")) {
      r->type = KELMACT_OBJECT;
      r->object = &g_objects[kFields];
    } else if (Same(member, "error")) {
      Bool(r, g_current >= g_contacts.size());
    } else if (Same(member, "getdataex")) {
      if (count < 2 || g_current >= g_contacts.size()) return 1;
      const KelmActVariant& numbers = args[0];
      KelmActVariant& values = args[1];
      // Sized once before the loop, because the items point into these strings and a reallocation
      // would invalidate them. They stay valid until the next getdataex, whatever Text does
      // meanwhile.
      g_values.assign(static_cast<size_t>(numbers.count), "");
      for (int32_t i = 0; i < numbers.count && i < values.count; ++i) {
        auto it = g_contacts[g_current].values.find(numbers.items[i].integer);
        KelmActVariant& v = values.items[i];
        v = KelmActVariant{};
        // A field the contact lacks leaves its item empty: with only field 25 set, asking for {1,
        // 25} fills just the second item.
        if (it == g_contacts[g_current].values.end()) continue;
        g_values[static_cast<size_t>(i)] = it->second;
        v.type = KELMACT_TEXT;
        v.text = g_values[static_cast<size_t>(i)].c_str();
      }
    } else if (Same(member, "data")) {
      if (g_current >= g_contacts.size()) return 1;
      if (count >= 1 && args[0].integer == 1) Text(r, g_contacts[g_current].id);
    } else if (Same(member, "goto")) {
      const std::string id = Arg_Text(args, count, 0);
      g_log += "goto:" + id + ";";
      // Starting past the end makes an unmatched id show up as "error" and IsEOF; among duplicate
      // ids the last is chosen.
      g_current = g_contacts.size();
      for (size_t i = 0; i < g_contacts.size(); ++i)
        if (g_contacts[i].id == id) g_current = i;
    } else if (Same(member, "MoveFirst")) {
      g_current = 0;
    } else if (Same(member, "IsEOF")) {
      Bool(r, g_current >= g_contacts.size());
    } else if (Same(member, "movenext")) {
      ++g_current;
    } else {
      return 1;
    }
    return 0;
  }
  // The history view.
  const std::vector<History>* h = Scoped();
  if (Same(member, "SetContactScope")) {
    g_scope = Arg_Text(args, count, 0);
    g_entry = 0;
  } else if (Same(member, "MoveFirst")) {
    g_entry = 0;
  } else if (Same(member, "IsEof")) {
    // An unknown scope reads as an empty history, so a loop over it ends at once.
    Bool(r, !h || g_entry >= h->size());
  } else if (Same(member, "movenext")) {
    ++g_entry;
  } else if (Same(member, "data")) {
    if (!h || g_entry >= h->size() || count < 1) return 1;
    const History& e = (*h)[g_entry];
    switch (args[0].integer) {
      case 2: r->type = KELMACT_DATE; r->date = e.date; break;
      case 25: r->type = KELMACT_INTEGER; r->integer = e.type; break;
      case 26: Text(r, e.regarding); break;
      // An entry without an attachment gives an empty variant rather than empty text.
      case 28: if (!e.attachment.empty()) Text(r, e.attachment); break;
      default: break;
    }
  } else {
    return 1;
  }
  return 0;
}

}  // extern "C"
