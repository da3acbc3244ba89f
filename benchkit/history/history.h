// The history of runs: the store, its queries and the change points of a series.
#pragma once

#include "history/change_points.h"
#include "history/history_page.h"
#include "history/queries.h"
#include "history/store.h"
