/*
 * Forwards each static test control to Box::instance(), the same box that the exported QNV_ calls
 * act on.
 */
#include "Simulator.h"

#include "Box.h"

namespace qnvsim {

void Simulator::setManualClock(bool on) { Box::instance().setManualClock(on); }
bool Simulator::advance(qint64 ms) { return Box::instance().advance(ms); }
void Simulator::settle() { Box::instance().settle(); }
qint64 Simulator::now() { return Box::instance().now(); }
QString Simulator::command(const QString &line, bool *ok) { return Box::instance().command(line, ok); }
QString Simulator::socketPath() { return Box::instance().socketPath(); }

} // namespace qnvsim
