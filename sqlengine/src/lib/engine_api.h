// The table engine's functions as the library calls them: through the bound
// pointers of its own copy of the table access layer.  A function the engine
// lacks raises EZorvanError instead of being called through an empty pointer.
#pragma once

#include <string>

#include "tableaccess/trv60_binding.h"

#define TQ(name) (::tableaccess::Bound(::tableaccess::TRV().name, #name))

namespace sqlengine {

// An engine text copied (an empty text for none).
inline std::string EngineText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Loads the engine when it is not loaded yet; false when it cannot be.
inline bool EngineReady() { return ::tableaccess::EnsureEngineLoaded(); }

}  // namespace sqlengine
