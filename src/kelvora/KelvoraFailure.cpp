/*
 * Picks a text for whichever error a failure variant holds, choosing the accessor at compile time
 * by what that error type offers.
 */
#include "kelvora/KelvoraFailure.h"

#include <type_traits>

namespace quiven {

std::string describe(const KelvoraPayloadFailure& failure)
{
    return std::visit(
        [](const auto& e) -> std::string {
            // Types with errorDescription use it; the others must have localizedDescription, or
            // the visitor does not compile.
            if constexpr (requires { e.errorDescription(); })
                return e.errorDescription();
            else
                return e.localizedDescription();
        },
        failure);
}

std::string describe(const KelvoraMigrationFailure& failure)
{
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // Tested first because this type gets its text from the describe overload for
            // KelvoraStorageFailure.
            if constexpr (std::is_same_v<E, KelvoraStorageError>)
                return describe(KelvoraStorageFailure(e));
            else if constexpr (requires { e.errorDescription(); })
                return e.errorDescription();
            else
                return e.localizedDescription();
        },
        failure);
}

}  // namespace quiven
