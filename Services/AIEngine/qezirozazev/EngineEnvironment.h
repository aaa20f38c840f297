#pragma once
// What the engine's process is started with, by the server and by the benchmark alike.
//
// oneDNN here runs each layer on an OpenMP team, whose threads wait for each other at the end of
// every layer. OpenMP's threads wait by spinning for a while before they sleep (about a
// millisecond by default): on a machine that runs anything else, or with the engine below the
// other programs' priority as the server starts it, a spinning thread takes the core its partner
// needs, and a layer's wait grows far beyond its work (measured: twice the processor time for the
// same pictures). A short spin keeps the quick waits of an idle machine and sleeps otherwise. The
// OpenMP runtime reads this once, when it loads, so it is set in the environment the engine starts
// with; a value already set there is kept.
namespace EngineEnvironment {

constexpr char kSpinVariable[] = "GOMP_SPINCOUNT";
constexpr char kSpinCount[] = "3000";

} // namespace EngineEnvironment
