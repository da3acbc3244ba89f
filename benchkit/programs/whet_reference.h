// whetbench's Result column as the reference arithmetic gives it, and how far each section may
// stray from it in the kit's build variants. Standard library only: whetbench's own variant
// tests check their builds against the same figures that benchkit's validation applies.
#pragma once

namespace benchkit {

// The Result column of the release build (GCC, -O2, SSE, no contraction), as printed, section N1
// to N8. N3, N4 and N7 are exact in every build.
inline constexpr double whet_reference_results[8] = {
    -1.12475013732910156, -1.12274742126464844, 1.0, 12.0,
    0.49911010265350342,  0.99999982118606567,  3.0, 0.75110864639282227};

// Relative tolerance of each section's Result (0 for the exact N3, N4, N7): wide enough for the
// trailing digits of the kit's build variants, no wider. Of the kit's builds only the two that
// keep loop values unrounded in x87 registers (x87-extended, x87-ms-multiply, the same digits)
// differ from the reference: by 3.0e-4 (N1, N2), 1.3e-4 (N5) and 6e-8 (N6), relative. The others
// print the reference digits exactly, x87-rounded and x87-double-pc included (their intermediate
// results are wider, but every assignment rounds to single precision). The tolerances leave a
// margin of about three over those differences and keep at least 1e-6 (some eight float steps)
// for another platform's libm. A fault such as N8 evaluated with the float overloads moves it by
// 3e-6, and is caught.
inline constexpr double whet_result_tolerance[8] = {1e-3, 1e-3, 0, 0, 5e-4, 1e-6, 0, 1e-6};

}  // namespace benchkit
