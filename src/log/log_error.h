#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace errlog::log {

// A failure that ends an operation without a message: the failure display drops it.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The data layer's own failures. Engine errors are not wrapped: they reach the user with
// the engine's texts.
class LogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A guard of a component refused the request: "component: message".
class ComponentError : public LogError {
public:
    ComponentError(const std::string& component, const std::string& text);

    const std::string& component() const { return component_; }
    const std::string& text() const { return text_; }

private:
    std::string component_;
    std::string text_;
};

// A field's value or text was refused; the message names the field, not a component.
class FieldError : public LogError {
public:
    using LogError::LogError;
};

// The table engine could not be started at an open; the next open tries again.
class EngineStartError : public LogError {
public:
    explicit EngineStartError(std::uint16_t code);

    std::uint16_t code() const { return code_; }

private:
    std::uint16_t code_;
};

}  // namespace errlog::log
