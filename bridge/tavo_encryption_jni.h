// The JNI entry points of com.zel.tavo.dialer.common.TavoEncryption: the VM finds them by these
// names. The methods are static, so the receiver is the class. Declared here so that native
// tests call the very functions the VM does.
#ifndef TAVO_ENCRYPTION_JNI_H
#define TAVO_ENCRYPTION_JNI_H

#include <jni.h>

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(
    JNIEnv* env, jclass receiver, jstring key, jstring text);

JNIEXPORT jstring JNICALL Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
    JNIEnv* env, jclass receiver, jstring key, jbyteArray data);
}

#endif  // TAVO_ENCRYPTION_JNI_H
