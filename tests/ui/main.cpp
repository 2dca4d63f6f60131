/*
 * Test entry point: prepares the environment before QApplication exists, runs every test, then
 * deletes the temporary tree.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "gui_test_support.h"

int main(int argc, char** argv) {
    errlog::ui::test::prepareTestEnvironment();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    errlog::ui::test::removeTestEnvironment();
    return result;
}
