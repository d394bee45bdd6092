/*
 * Runs the action inside a try block: a LinkError or DatabaseError is caught, its message shown
 * through Prompter::error and false answered; any other exception passes on to the caller.
 */
#include "common/widgets/StandardError.h"

#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"

namespace qv {

bool runShowingErrors(const std::function<void()> &action, QWidget *parent)
{
    try {
        action();
        return true;
    } catch (const LinkError &e) {
        Prompter::error(e.message(), parent);
    } catch (const DatabaseError &e) {
        Prompter::error(e.message(), parent);
    }
    return false;
}

} // namespace qv
