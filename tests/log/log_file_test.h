#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/session.h"
#include "fake_table.h"
#include "log/data_source.h"
#include "log/log_table.h"
#include "test_views.h"

namespace errlog::log::test {

// Log tables over real table files in a folder of their own, with the window's views bound.
class LogFileTest : public ::testing::Test {
protected:
    LogFileTest() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("errlog-log-file-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~LogFileTest() override { std::filesystem::remove_all(folder_); }

    // The log `tbError` over the table file, not opened yet.
    std::unique_ptr<LogTable> logOver(const std::string& file) {
        auto log = std::make_unique<LogTable>(engine_, desktop_);
        log->setName("tbError");
        log->setTableName(file);
        return log;
    }

    std::filesystem::path folder_;
    engine::Session engine_;
    FakeDesktop desktop_;
};

}  // namespace errlog::log::test
