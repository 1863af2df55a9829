// The one way the libraries report a failure: a `Result` holds either what
// was made or an `Error`, the reason it could not be made, worded as the
// system words it ("No such file or directory", "it is truncated: ..."), so
// that the caller's message can name the file and give the reason after it.
//
//     Result<std::vector<uint8_t>> bytes = readState(path);
//     if (!bytes)
//         console.print("Can't load %s: %s\n", path.c_str(), bytes.error().c_str());
//
// `Status` is a Result that carries nothing but the failure.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace korvalith {

struct Error {
    std::string reason;
    bool missing = false; // the failure was that nothing has the name asked for
};

// The failure of a call that could not be carried out.
inline Error failure(std::string reason) { return Error{std::move(reason)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() {
        assert(ok());
        return std::get<0>(held_);
    }
    const T& value() const {
        assert(ok());
        return std::get<0>(held_);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // Why it failed; empty when it did not.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(held_).reason;
    }
    bool missing() const { return !ok() && std::get<1>(held_).missing; }
    // The failure itself, to hand on.
    Error failed() const { return ok() ? Error{} : std::get<1>(held_); }

private:
    std::variant<T, Error> held_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.reason; }
    bool missing() const { return failed_ && error_.missing; }
    Error failed() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

} // namespace korvalith
