/*
 * Holds the single interpreter-state record; static storage zeroes it at start-up.
 */
#include "py/vtstate.h"

vt_state_ctx_t vt_state_ctx;
