#pragma once
// The runtime's Asio pool, for code that schedules timers or coroutines on it.

#include <asio/thread_pool.hpp>

#include "lib/runtime.hpp"
