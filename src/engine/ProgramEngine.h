#pragma once
#include "K720Abgleich.h"

namespace lumocal {

namespace detail {
// Stops the engine's thread when the application ends: on aboutToQuit, or when the
// application object goes away without an event loop having run.
void StopAtProgramEnd(TK720Thread* engine);
} // namespace detail

// The program's one engine: created and started on the first call, never freed. The
// engine accessor of the station is ProgramEngine<its engine class>().
template <class T>
T& ProgramEngine()
{
    static T* const engine = [] {
        T* made = CreateEngine<T>(false).release();
        detail::StopAtProgramEnd(made);
        return made;
    }();
    return *engine;
}

} // namespace lumocal
