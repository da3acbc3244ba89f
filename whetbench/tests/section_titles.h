// The eight section titles as the report prints them, written out here so that tests check the
// kernel against them rather than against its own copy. Entry 0 is unused.
#pragma once

inline const char* const section_titles[9] = {"",
                                              "N1 floating point",
                                              "N2 floating point",
                                              "N3 if then else  ",
                                              "N4 fixed point   ",
                                              "N5 sin,cos etc.  ",
                                              "N6 floating point",
                                              "N7 assignments   ",
                                              "N8 exp,sqrt etc. "};
