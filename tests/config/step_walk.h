// A pass's walk of the data path's FIDO.NET taken one area at a time, as a
// pass takes it: the walk's first settings, then each area's, then the
// walk's last ones go into `now`, and its end is reported in the run state
// once the areas are done.
#pragma once

#include <optional>

#include "config/config.h"
#include "core/run_state.h"

namespace zantor::test {

class StepWalk {
 public:
  // The run's first walk, or the one after the other pass's.
  StepWalk(RunState& rs, Settings& now, Pass pass, bool after_other = false)
      : rs_(rs),
        now_(now),
        plan_(ReadPlan(rs.sys, rs.data_path)),
        walk_(plan_.Walk(pass, after_other)) {
    BeginWalk(walk_);
    now_ = walk_.at_start;
  }
  std::optional<Area> Next() {
    if (next_ < walk_.areas.size()) {
      const Area& area = walk_.areas[next_++];
      now_ = area;
      return area;
    }
    if (!ended_) {
      ended_ = true;
      now_ = walk_.at_end;
      EndWalk(rs_, walk_);
    }
    return std::nullopt;
  }
  const PassPlan& walk() const { return walk_; }

 private:
  RunState& rs_;
  Settings& now_;
  const Plan plan_;
  const PassPlan& walk_;
  size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace zantor::test
