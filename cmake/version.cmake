# The one version of the tools, for both builds and the packages. zarvik's
# banner is not made from it: it stays "zarvik v2.9" (zarvik/main.cpp).
set(QUENDROLVAST_VERSION 2.9.0)
# The release's date, for the Debian package's changelog (RFC 5322 form).
set(QUENDROLVAST_RELEASE_DATE "Mon, 21 Dec 2026 00:00:00 +0000")
