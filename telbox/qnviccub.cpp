// The twelve exported calls; each hands over to the simulated box.

#include "qnviccub.h"

#include "Box.h"

using qnvsim::Box;

extern "C" {

// uValue and pValue are ignored; the result is whatever Box::open returns for the device type.
QNVAPI BRIINT32 QNV_OpenDevice(BRIUINT32 uDevType, BRIUINT32 /*uValue*/, const char * /*pValue*/)
{
    return Box::instance().open(uDevType);
}

// Neither argument is passed on; Box::close() takes none, so every call closes the whole box.
QNVAPI BRIINT32 QNV_CloseDevice(BRIUINT32 /*uDevType*/, BRIUINT32 /*uValue*/)
{
    return Box::instance().close();
}

QNVAPI BRIINT32 QNV_DevInfo(BRIINT16 /*uChannelID*/, BRIUINT32 uDevInfoType)
{
    // Only QNV_DEVINFO_GETCHANNELS is answered, by the box; every other info type returns 0, and
    // the channel is ignored.
    return uDevInfoType == QNV_DEVINFO_GETCHANNELS ? Box::instance().channelCount() : 0;
}

QNVAPI BRIINT32 QNV_SetDevCtrl(BRIINT16 uChannelID, BRIUINT32 uCtrlType, BRIINT32 nValue)
{
    // This call and the ones below pass their arguments to the box unchanged and return its
    // result.
    return Box::instance().setControl(uChannelID, uCtrlType, nValue);
}

QNVAPI BRIINT32 QNV_GetDevCtrl(BRIINT16 uChannelID, BRIUINT32 uCtrlType)
{
    return Box::instance().control(uChannelID, uCtrlType);
}

QNVAPI BRIINT32 QNV_GetParam(BRIINT16 uChannelID, BRIUINT32 uParamType)
{
    return Box::instance().param(uChannelID, uParamType);
}

QNVAPI BRIINT32 QNV_SetParam(BRIINT16 uChannelID, BRIUINT32 uParamType, BRIINT32 nValue)
{
    return Box::instance().setParam(uChannelID, uParamType, nValue);
}

QNVAPI BRIINT32 QNV_General(BRIINT16 uChannelID, BRIUINT32 uGeneralType, BRIINT32 nValue, const char *pValue)
{
    return Box::instance().general(uChannelID, uGeneralType, nValue, pValue);
}

QNVAPI BRIINT32 QNV_RecordFile(BRIINT16 uChannelID, BRIUINT32 uRecordType, BRIINT32 nValue, BRIINT32 nValueEx,
                               const char *pValue)
{
    return Box::instance().recordFile(uChannelID, uRecordType, nValue, nValueEx, pValue);
}

QNVAPI BRIINT32 QNV_PlayFile(BRIINT16 uChannelID, BRIUINT32 uPlayType, BRIINT32 nValue, BRIINT32 nValueEx,
                             const char *pValue)
{
    return Box::instance().playFile(uChannelID, uPlayType, nValue, nValueEx, pValue);
}

QNVAPI BRIINT32 QNV_Speech(BRIINT16 uChannelID, BRIUINT32 uSpeechType, BRIINT32 nValue, const char *pValue)
{
    return Box::instance().speech(uChannelID, uSpeechType, nValue, pValue);
}

// pInValue is dropped; lValue carries the sink address for REGWND and UNREGWND, and pOutValue with
// lSize gives the record buffer for POP.
QNVAPI BRIINT32 QNV_Event(BRIINT16 uChannelID, BRIUINT32 uEventType, BRIINTPTR lValue, const char * /*pInValue*/,
                          char *pOutValue, BRIINT32 lSize)
{
    return Box::instance().event(uChannelID, uEventType, lValue, pOutValue, lSize);
}

} // extern "C"
