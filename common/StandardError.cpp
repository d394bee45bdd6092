/*
 * Runs the action and shows any LinkError or DatabaseError it throws as an error prompt over
 * parent, answering false; other exceptions pass through.
 */
#include "common/StandardError.h"

#include "common/Database.h"
#include "common/LinkClient.h"
#include "common/Prompter.h"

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
