// The snap operation at the plug-in's edge: target vertices within range of
// a base vertex move onto it, each to its nearest base vertex or, one to
// one, greedily in base vertex order. The engine (snap/) decides; this reads
// the host's objects into it and writes its moves back through the host.
#pragma once

#include "msif.h"
#include "snapengine.h"

extern float rlim;  // the squared range, set before every run
extern int ndot;    // vertices moved by the current run

// Never throws. False when nothing was written: the run could not get the
// memory it needs, or met a fault and was stopped. Then ndot is as the run
// found it. A worker thread that cannot start never makes a run fail.
bool snapVertices(MQObject target, MQObject base, bool one2one);
// The same with the engine's settings given, for tests and benchmarks; the
// plug-in's own runs use the defaults.
bool snapVertices(MQObject target, MQObject base, bool one2one, const SnapSettings& settings);
