// The listing of a FIDO.NET document: each pass's areas with the settings
// in force there and their directories, the alias tables, the lines the
// walk rejects and the warnings.
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Strings go into the document through Latin1(), so FromLatin1() has to undo that before Shown()
// gets them. The value must be a JSON string: a field that may be null has to be tested by the
// caller first.
std::string Text(const Json& j) {
  return Shown(FromLatin1(j.get<std::string>()));
}

// Emptiness is judged on the converted text, so the listing shows "(none)" instead of a blank
// column.
std::string OrNone(const Json& j) {
  const std::string s = Text(j);
  return s.empty() ? "(none)" : s;
}

// Only an "s" is added, so `what` must be a word with a regular plural: 0 gives "0 areas", 1 gives
// "1 area", 2 gives "2 areas".
std::string Plural(size_t n, const char* what) {
  return Sprintf("%zu %s%s", n, what, n == 1 ? "" : "s");
}

// "Line 12" or, where a long line was read in pieces, "Line 12 (the file's
// line 11, from its 160th character)".
std::string Where(const Json& j) {
  std::string out = Sprintf("Line %d", j["line"].get<int>());
  // "continued" is tested before "file_line" because a continued line carries both keys; the other
  // way round its longer wording would never be chosen.
  if (j.contains("continued")) {
    out += Sprintf(" (the file's line %d, read on from its 160th character)",
                   j["file_line"].get<int>());
  } else if (j.contains("file_line")) {
    out += Sprintf(" (the file's line %d)", j["file_line"].get<int>());
  }
  return out;
}

// The order of the tests matters: DirectoryState() fills in "messages" and "highest" only for a
// directory, so both early returns must come before those keys are read.
std::string DirectoryText(const Json& d) {
  if (!d["exists"].get<bool>()) return "does not exist";
  if (!d["is_directory"].get<bool>()) return "a file, not a directory";
  std::string out = d["writable"].get<bool>() ? "directory, writable" : "directory, not writable";
  const size_t n = d["messages"].get<size_t>();
  out += ", " + Plural(n, "*.MSG file");
  // With no *.MSG files "highest" is null, and get<int>() on it would throw; the test of n
  // prevents that.
  if (n > 0) out += Sprintf(", highest number %d", d["highest"].get<int>());
  return out;
}

// The value starts after 4 + 12 + 1 = 17 characters, a width RenderRejected() repeats by hand for
// its continuation lines. The longest names, such as "TOSSER_LOCK:", fill the 12 exactly; a longer
// one would push its value out of the column.
void Field(std::string& out, const char* name, const std::string& value) {
  out += Sprintf("    %-12s %s\n", name, value.c_str());
}

std::string RenderArea(const Json& a) {
  std::string out = Sprintf("  %s: %s\n", Where(a).c_str(), Text(a["text"]).c_str());
  Field(out, "area", Text(a["area"]));
  // AreaNow() writes "sub_name" only when it is not empty, so its presence decides which of the
  // two is listed; the numeric type is shown only for an area without a name.
  if (a.contains("sub_name")) {
    Field(out, "sub_name", Text(a["sub_name"]));
  } else {
    Field(out, "sub_type", std::to_string(a["sub_type"].get<unsigned>()));
  }
  Field(out, "host_system", std::to_string(a["host_system"].get<int>()));
  Field(out, "exported", a["exported"].get<bool>() ? "yes" : "no");
  Field(out, "LocalNode", std::to_string(a["LocalNode"].get<int>()));
  Field(out, "MyNode", std::to_string(a["MyNode"].get<int>()));
  Field(out, "address",
        Sprintf("%d:%d/%d", a["FidoZone"].get<int>(), a["FidoNet"].get<int>(),
                a["FidoNode"].get<int>()));
  Field(out, "NetString", OrNone(a["NetString"]));
  Field(out, "Banner", OrNone(a["Banner"]));
  Field(out, "charsets",
        Sprintf("WWIV %s, FidoNet without CHRS %s", Text(a["CHARSET"]).c_str(),
                Text(a["FCHARSET"]).c_str()));
  // An area in packets has null for "directory", so the function must return here, before the
  // lines below index into it.
  if (a["in_packets"].get<bool>()) {
    Field(out, "directory",
          a["area"] == "Mail" ? "- (netmail in packets)"
                              : "- (echomail in packets, tag " + Text(a["area"]) + ")");
    return out;
  }
  Field(out, "directory", OrNone(a["Path"]));
  Field(out, "resolved", OrNone(a["directory"]["resolved"]));
  Field(out, "state", DirectoryText(a["directory"]));
  return out;
}

std::string RenderPass(const Json& p) {
  const std::string name = p["pass"].get<std::string>();
  // The capital is made by ASCII arithmetic, 'i' - 'a' + 'A' giving 'I', followed by the name from
  // its second character: "import" becomes "Import". This needs a name that is not empty and
  // starts with a lower-case letter.
  std::string out = Sprintf("\n%c%s pass: ", name[0] - 'a' + 'A', name.c_str() + 1);
  // NotRun() leaves the areas and aliases empty and the stop null, which would otherwise read as a
  // pass that reached the end of the file with no areas.
  if (!p["ran"].get<bool>()) return out + "does not run (the run ends in the import pass)\n";
  const Json& stop = p["stop"];
  out += Plural(p["areas"].size(), "area") +
         (stop.is_null() ? ", to the end of the file\n"
                         : Sprintf(", then it stops at line %d\n", stop["line"].get<int>()));
  for (const Json& a : p["areas"]) out += RenderArea(a);
  const Json& aliases = p["aliases"];
  const size_t n = aliases.size();
  const std::string count = n == 0 ? "empty" : n == 1 ? "1 entry" : Sprintf("%zu entries", n);
  // These are the aliases as they stood when the walk ended, at its stop or at the end of the
  // file, not those in force at each area.
  out += Sprintf("  %s table: %s\n", name == "import" ? "IN_ALIAS:" : "OUT_ALIAS:", count.c_str());
  for (const Json& e : aliases) {
    out +=
        Sprintf("    \"%s\" -> \"%s\"\n", Text(e["name"]).c_str(), Text(e["replacement"]).c_str());
  }
  return out;
}

std::string RenderRejected(const Json& r) {
  std::string out = Sprintf("  %s: %s\n", Where(r).c_str(), Text(r["text"]).c_str());
  Field(out, "reason", r["reason"].get<std::string>());
  // Trailing newlines belong to the printed message, not to the listing, where Field() adds its
  // own.
  std::string prints = FromLatin1(r["prints"].get<std::string>());
  while (!prints.empty() && prints.back() == '\n') prints.pop_back();
  // A message of several lines is shown as the run prints it, line by line.
  std::string shown;
  // Each further line is indented by 17 spaces so that it stands under the value column of
  // Field().
  for (std::string_view line : Lines(prints)) {
    shown += (shown.empty() ? "" : "\n                 ") + Shown(line);
  }
  Field(out, "prints", shown);
  Field(out, "effect", r["effect"].get<std::string>());
  return out;
}

// "zantor.log (used as /home/bbs/data/zantor.log)", or the path alone when
// it is absolute.
std::string FileText(const Json& f) {
  // A relative path shows both forms, since the two differ once it is joined to the current
  // directory. The system log also passes through here, its "used" text being a description and
  // not a path.
  const std::string written = Text(f["written"]);
  const std::string used = Text(f["used"]);
  return used == written ? written : written + " (used as " + used + ")";
}

// A null entry stands for a setting that is not given, and the text in brackets says what the run
// does without it. FileText() indexes into its argument, so each null test must come before the
// call.
std::string RenderRunSettings(const Json& s) {
  std::string out = "\nFor the whole run:\n";
  const Json& log = s["LOG"];
  Field(out, "LOG:",
        log.is_null() ? "(none: the run keeps no log)"
                      : Sprintf("%s, level %d", FileText(log).c_str(), log["level"].get<int>()));
  const Json& lock = s["TOSSER_LOCK"];
  Field(out, "TOSSER_LOCK:",
        lock.is_null() ? "(none: the run does not wait for a tosser)" : FileText(lock));
  Field(out, "TOSSER_WAIT:", Sprintf("%lld seconds", s["TOSSER_WAIT"].get<long long>()));
  Field(out, "SETTLE_TIME:", Sprintf("%lld seconds", s["SETTLE_TIME"].get<long long>()));
  const Json& in = s["INBOUND"];
  const Json& out_dir = s["OUTBOUND"];
  const Json& up = s["UPLINK"];
  Field(out, "INBOUND:", in.is_null() ? "(none: no packet is imported)" : FileText(in));
  Field(out, "OUTBOUND:", out_dir.is_null() ? "(none: no packet is exported)" : FileText(out_dir));
  // The password arrives here already reduced to "(set)" or "(none)" by RunSettings(), so the
  // listing cannot show the real one.
  Field(out, "UPLINK:",
        up.is_null() ? "(none)"
                     : Sprintf("%s, password %s", up["address"].get<std::string>().c_str(),
                               up["password"].get<std::string>().c_str()));
  Field(out, "DUPE_DAYS:", Sprintf("%lld days", s["DUPE_DAYS"].get<long long>()));
  Field(out, "PACKET_SIZE:", Sprintf("%lld KiB", s["PACKET_SIZE"].get<long long>()));
  Field(out, "MAILER_WAIT:", Sprintf("%lld seconds", s["MAILER_WAIT"].get<long long>()));
  return out;
}

}  // namespace

std::string RenderConfig(const Json& doc) {
  std::string out =
      "Read as a run without a switch reads it: the import pass, then the export pass.\n"
      "Relative directories are taken from the current directory, as the gateway takes them.\n";
  for (const Json& p : doc["passes"]) out += RenderPass(p);
  // The number comes from the last pass that ran: the export pass, or the import pass when a fatal
  // stop there ended the run.
  out += Sprintf("\nCOORDINATOR: %d at the end of the run\n", doc["CNode"].get<int>());
  out += RenderRunSettings(doc["run_settings"]);
  if (doc.contains("outbound")) out += RenderOutbound(doc["outbound"]);

  const Json& rejected = doc["rejected"];
  out +=
      "\nRejected lines: " + (rejected.empty() ? "none" : std::to_string(rejected.size())) + "\n";
  for (const Json& r : rejected) out += RenderRejected(r);

  const Json& warnings = doc["warnings"];
  out += "\nWarnings: " + (warnings.empty() ? "none" : std::to_string(warnings.size())) + "\n";
  for (const Json& w : warnings) {
    const std::string where = w["line"].is_null() ? "" : Sprintf("line %d: ", w["line"].get<int>());
    out += "  " + where + w["warning"].get<std::string>() + "\n";
  }
  return out;
}

}  // namespace zantor::dump
