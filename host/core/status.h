// The result of a host operation that can fail for a reason a person should read: success, or an
// error with its one-line message. The compiler insists that every caller looks at it.
#pragma once
#include <string>
#include <utility>

namespace host
{
class [[nodiscard]] Status
{
public:
	Status() = default; // success
	static Status Ok() { return Status(); }
	static Status Error(std::string message)
	{
		Status s;
		s._failed = true;
		s._message = message.empty() ? std::string("failed") : std::move(message);
		return s;
	}

	bool ok() const { return !_failed; }
	explicit operator bool() const { return !_failed; }
	// Empty on success.
	const std::string& message() const { return _message; }

private:
	bool _failed = false;
	std::string _message;
};
} // namespace host
