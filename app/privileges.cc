#include "app/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's capability interface, version 3: two 32-bit words per set.
using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool read_capabilities(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets) == 0;
}

bool holds_any_capability() {
    CapabilitySets sets = {};
    if (!read_capabilities(sets)) {
        return true;  // cannot tell: assume the worst
    }
    for (const __user_cap_data_struct& word : sets) {
        if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) {
            return true;
        }
    }
    return false;
}

bool clear_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilitySets none = {};
    // Ambient capabilities need permitted ones, so they go too; the call
    // only fails on kernels that have no ambient set at all.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return syscall(SYS_capset, &header, none) == 0;
}

}  // namespace

const char* drop_privileges() {
    uid_t real_uid, effective_uid, saved_uid;
    gid_t real_gid, effective_gid, saved_gid;
    if (getresuid(&real_uid, &effective_uid, &saved_uid) != 0 ||
        getresgid(&real_gid, &effective_gid, &saved_gid) != 0) {
        return "cant give up privileges: the user ids cannot be read";
    }
    const bool plain_root = real_uid == 0 && effective_uid == 0 && saved_uid == 0;
    if (plain_root && real_gid == effective_gid && real_gid == saved_gid) {
        return nullptr;
    }
    // Group first: once the user id is dropped the group can no longer be.
    // Supplementary groups came from the user who ran the tool: kept.
    if (setresgid(real_gid, real_gid, real_gid) != 0) {
        return "cant give up privileges: the group cannot be set back";
    }
    if (setresuid(real_uid, real_uid, real_uid) != 0) {
        return "cant give up privileges: the user cannot be set back";
    }
    if (!plain_root && !clear_capabilities()) {
        return "cant give up privileges: capabilities cannot be cleared";
    }

    // Check that nothing can come back.
    if (getresuid(&real_uid, &effective_uid, &saved_uid) != 0 || effective_uid != real_uid ||
        saved_uid != real_uid || getresgid(&real_gid, &effective_gid, &saved_gid) != 0 ||
        effective_gid != real_gid || saved_gid != real_gid) {
        return "cant give up privileges: the ids did not change";
    }
    if (!plain_root && holds_any_capability()) {
        return "cant give up privileges: capabilities are still held";
    }
    if (real_uid != 0 && setuid(0) == 0) {
        return "cant give up privileges: root could be regained";
    }
    if (real_gid != 0 && setgid(0) == 0) {
        return "cant give up privileges: the root group could be regained";
    }
    return nullptr;
}
