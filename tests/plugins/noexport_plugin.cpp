// A library whose one export has another name than the caller asks for.

#include "plugins/protocol/qvplugin.h"

QV_PLUGIN_EXPORT uint8_t ShowSomethingElse(QV_PLUGIN_PARAMETERS)
{
    (void)Text, (void)Port, (void)IP, (void)CaoZuoYuanID, (void)MoKuaiID, (void)GongNeng;
    (void)YinYong, (void)ShuJuID, (void)LinShi, (void)Input;
    return 1;
}
