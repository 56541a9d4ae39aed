// The main of every test program: its main thread is the GUI thread, as the viewer's is.
#include <gtest/gtest.h>

#include "entry/platform_classes.h"
#include "user/user_model.h"

int main(int argc, char** argv) {
    tarnelo::UserModel::Get().SetGuiThread();
    tarnelo::RegisterPlatformClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
