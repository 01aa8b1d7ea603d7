// The tosser's busy file, held by the gateway for the whole run. A FidoNet
// tosser beside the gateway works on the same stored messages: crashmail
// creates "<its configuration file>.busy" while it runs and waits while
// that file exists; hpt does the same with its LockFile. The gateway waits
// (a bounded time) while the file is there, then makes it itself, so that
// the tosser waits until the run is over; a run never reads a message the
// tosser is still writing, nor stamps one the tosser is packing.
//
// The file the gateway makes holds "ZANTOR <pid> <data path>\n". A run
// killed before it could remove it leaves it behind; the next run on that
// data path (which holds ZANTOR.LCK, so the earlier one is gone) removes
// it and goes on, and so does any run that finds the process dead. A file
// without that mark is the tosser's: the gateway never removes it, and one
// older than kStaleBusySeconds is named in a warning with its age (a
// tosser that died may have left it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/report.h"
#include "platform/platform.h"

namespace zantor {

inline constexpr int64_t kStaleBusySeconds = 3600;

class TosserLock {
 public:
  // Waits up to `wait_seconds` for `path` to go, then holds it. Throws the
  // "tosser is busy" error (exit status 4) when it is still there, or the
  // error of a busy file that cannot be made.
  // What it finds to warn of (a busy file of an earlier run removed, one
  // of the tosser's that has grown old) goes to `report` when given, else
  // to the console.
  static std::unique_ptr<TosserLock> Take(Platform& sys, const std::string& path,
                                          const std::string& datapath, int64_t wait_seconds,
                                          Report* report = nullptr);
  // The same for a busy file of another program, `holder` ("mailer"),
  // named in the warning of an old one: nullptr, and nothing changed,
  // when it is still there after `wait_seconds`.
  static std::unique_ptr<TosserLock> TryTake(Platform& sys, const std::string& path,
                                             const std::string& datapath, int64_t wait_seconds,
                                             Report* report, const char* holder);
  // Removes `path` when it is a busy file an earlier run of the gateway
  // left (a run killed, or one that could not read it back to remove it);
  // anyone else's stays. Says so to `report`.
  static void RemoveLeftOver(Platform& sys, const std::string& path, const std::string& datapath,
                             Report& report);
  // Removes the busy file, if it is still the one this run made.
  ~TosserLock();
  TosserLock(const TosserLock&) = delete;
  TosserLock& operator=(const TosserLock&) = delete;

 private:
  TosserLock(Platform& sys, std::string path, std::string mark)
      : sys_(sys), path_(std::move(path)), mark_(std::move(mark)) {}
  Platform& sys_;
  std::string path_;
  std::string mark_;
};

}  // namespace zantor
