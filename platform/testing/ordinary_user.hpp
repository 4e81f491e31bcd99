#pragma once

// File rights as an ordinary user has them, for tests that CI runs as root: root passes every permission
// check, so a folder without write permission would not stop it.

#include <sys/fsuid.h>
#include <sys/types.h>

namespace brondal::testing {

// While it lives, the calling thread's file accesses are checked as the user and group "nobody"; other
// threads keep their rights. A process that is not root keeps its own, which are ordinary already.
class OrdinaryUserFileRights {
  public:
    OrdinaryUserFileRights()
        : previous_group_(::setfsgid(NOBODY_GROUP)), previous_user_(::setfsuid(NOBODY_USER)) {}
    ~OrdinaryUserFileRights() {
        ::setfsuid(previous_user_);
        ::setfsgid(previous_group_);
    }
    OrdinaryUserFileRights(const OrdinaryUserFileRights&) = delete;
    OrdinaryUserFileRights& operator=(const OrdinaryUserFileRights&) = delete;

  private:
    static constexpr uid_t NOBODY_USER = 65534;
    static constexpr gid_t NOBODY_GROUP = 65534;
    int previous_group_;
    int previous_user_;
};

}  // namespace brondal::testing
