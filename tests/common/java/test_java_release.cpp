// What the bindings made for Java objects that are still alive when the VM
// ends (their finalisers never run) is freed with the VM: a process that
// ends after that leaves nothing allocated behind for LeakSanitizer.
#include "addon_vm.h"
#include "common/java/xr_java_map.h"
#include "common/java/xr_java_natives.h"

#include <cstdlib>

namespace {

// Starts a VM, has the add-on keep one object of every kind with a native
// half, ends the VM as the program does and exits: 0 when the call went
// well, 2 when not. Under LeakSanitizer a leak turns the exit status
// non-zero (its check runs after the bindings' own registries are gone).
void keep_and_end()
{
    const bool bound = xr_java_bind_map() && xr_java_bind_dialogs(XrJavaDialogsEnv()) &&
                       xr_java_bind_net(XrJavaNetEnv());
    bool kept = false;
    {
        AddonVm a;
        if (bound && a.ok) {
            AddonVm::Call c = a.call("Keeper", "keep", "()V");
            kept = c.done && c.exception == nullptr;
        }
    }
    std::exit(kept ? 0 : 2);
}

TEST(JavaRelease, NativeHalvesOfLiveJavaObjectsGoWithTheVm)
{
    EXPECT_EXIT(keep_and_end(), ::testing::ExitedWithCode(0), "");
}

} // namespace
