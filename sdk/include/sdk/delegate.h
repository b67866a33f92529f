// voduv::Delegate: a callable handed across the seam without owning anything. It keeps a pointer
// to the caller's callable and a trampoline that calls it, so it allocates nothing and cannot fail
// to be made; the callable must outlive every call through the delegate.
#pragma once
#include <memory>
#include <type_traits>
#include <utility>

namespace voduv
{
template <typename SIGNATURE>
class Delegate;

template <typename R, typename... ARGS>
class Delegate<R(ARGS...)>
{
public:
	// The empty delegate: calling it does nothing and answers a value-initialised R (for
	// Result<void>, success).
	Delegate() = default;

	// Calls `callable` (any function object or function, kept by reference).
	template <typename F, typename = std::enable_if_t<std::is_object_v<F> && !std::is_same_v<std::remove_cv_t<F>, Delegate> &&
		std::is_invocable_r_v<R, F&, ARGS...>>>
	Delegate(F& callable) : _target(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))), _call(&Call<F>)
	{
	}

	bool IsEmpty() const { return _call == nullptr; }

	R operator()(ARGS... args) const
	{
		if (!_call)
			return R();
		return _call(_target, std::forward<ARGS>(args)...);
	}

private:
	template <typename F>
	static R Call(void* target, ARGS... args)
	{
		return (*static_cast<F*>(target))(std::forward<ARGS>(args)...);
	}

	void* _target = nullptr;
	R (*_call)(void*, ARGS...) = nullptr;
};
} // namespace voduv
