// The damaged-file makers and checks of the real repair tests, built into this executable as they
// are (one definition, shared with the real repair tests and the repair benchmark).
#include "../RealRepairs/RealFixtures.cpp"
