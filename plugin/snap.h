// The snap operation: target vertices within range of a base vertex move
// onto it, each to its nearest base vertex or, one to one, greedily in base
// vertex order.
#pragma once

#include "msif.h"

extern float rlim;  // the squared range, set before every run
extern int ndot;    // vertices moved by the current run

// Never throws. False when the run could not get the memory or threads it
// needs: then no vertex was written and ndot is as the run found it.
bool snapVertices(MQObject target, MQObject base, bool one2one);
