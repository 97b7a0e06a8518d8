/* Linker script fragment of the release binary: the code and data that run
   before the handshake line (the early announcement, the certificate, the
   listener, mbedTLS and the few libstdc++/libgcc pieces they call) are placed
   together at the start of .text/.rodata, so that the page faults before the
   line (each maps its neighbours too) touch a few hundred kilobytes instead of
   pages scattered over the whole binary. Patterns that match nothing only cost
   that locality. */
SECTIONS
{
  .text.announce :
  {
    *libtfplugin.a:early_handshake.cpp.o(.text .text.*)
    *libtfplugin.a:tls_certificate.cpp.o(.text .text.*)
    *libtfplugin.a:listener.cpp.o(.text .text.*)
    *libtfplugin.a:handshake.cpp.o(.text .text.*)
    *libtfplugin.a:stop_signals.cpp.o(.text .text.*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE*)
    *(.text._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE*)
    *(.text._ZStplIcSt11char_traitsIcESaIcEE*)
    *(.text._ZNSt7__cxx119to_string*)
    *(.text._ZNSt23mersenne_twister_engine*)
    *(.text._ZNSt13random_device*)
    *libstdc++.a:random.o(.text .text.*)
    *libstdc++.a:chrono.o(.text .text.*)
    *libstdc++.a:new_op.o(.text .text.*)
    *libstdc++.a:del_op.o(.text .text.*)
    *libstdc++.a:del_ops.o(.text .text.*)
    *libgcc.a:_udivdi3.o(.text .text.*)
    *libmbedcrypto.a:bignum.c.o(.text .text.*)
    *libmbedcrypto.a:ecp.c.o(.text .text.*)
    *libmbedcrypto.a:ecp_curves.c.o(.text .text.*)
    *libmbedcrypto.a:ecdsa.c.o(.text .text.*)
    *libmbedcrypto.a:constant_time.c.o(.text .text.*)
    *libmbedcrypto.a:hmac_drbg.c.o(.text .text.*)
    *libmbedcrypto.a:md.c.o(.text .text.*)
    *libmbedcrypto.a:sha256.c.o(.text .text.*)
    *libmbedcrypto.a:sha1.c.o(.text .text.*)
    *libmbedcrypto.a:asn1parse.c.o(.text .text.*)
    *libmbedcrypto.a:asn1write.c.o(.text .text.*)
    *libmbedcrypto.a:base64.c.o(.text .text.*)
    *libmbedcrypto.a:oid.c.o(.text .text.*)
    *libmbedcrypto.a:pem.c.o(.text .text.*)
    *libmbedcrypto.a:pk.c.o(.text .text.*)
    *libmbedcrypto.a:pk_wrap.c.o(.text .text.*)
    *libmbedcrypto.a:pkparse.c.o(.text .text.*)
    *libmbedcrypto.a:pkwrite.c.o(.text .text.*)
    *libmbedcrypto.a:platform_util.c.o(.text .text.*)
    *libmbedcrypto.a:threading.c.o(.text .text.*)
    *libmbedx509.a:x509.c.o(.text .text.*)
    *libmbedx509.a:x509_create.c.o(.text .text.*)
    *libmbedx509.a:x509_crt.c.o(.text .text.*)
    *libmbedx509.a:x509write_crt.c.o(.text .text.*)
    *libmbedx509.a:*(.text .text.*)
    *libmbedcrypto.a:*(.text .text.*)
  }
}
INSERT BEFORE .text;
SECTIONS
{
  .rodata.announce :
  {
    *libtfplugin.a:early_handshake.cpp.o(.rodata .rodata.*)
    *libtfplugin.a:tls_certificate.cpp.o(.rodata .rodata.*)
    *libtfplugin.a:listener.cpp.o(.rodata .rodata.*)
    *libtfplugin.a:handshake.cpp.o(.rodata .rodata.*)
    *libmbedcrypto.a:bignum.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:ecp.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:ecp_curves.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:oid.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:md.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:sha256.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:sha1.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:pk_wrap.c.o(.rodata .rodata.*)
    *libmbedcrypto.a:base64.c.o(.rodata .rodata.*)
    *libmbedx509.a:x509.c.o(.rodata .rodata.*)
    *libmbedx509.a:x509_create.c.o(.rodata .rodata.*)
    *libmbedx509.a:x509write_crt.c.o(.rodata .rodata.*)
    *libmbedx509.a:*(.rodata .rodata.*)
    *libmbedcrypto.a:*(.rodata .rodata.*)
  }
}
INSERT BEFORE .rodata;
SECTIONS
{
  .data.rel.ro.announce :
  {
    *libmbedx509.a:*(.data.rel.ro .data.rel.ro.*)
    *libmbedcrypto.a:*(.data.rel.ro .data.rel.ro.*)
  }
}
INSERT AFTER .data.rel.ro;
