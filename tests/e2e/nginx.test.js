'use strict';
// The sample installation under Debian's nginx and fcgiwrap, set up by the README's guide
// as it stands (the snippet included in the default site, fcgiwrap as www-data behind a
// socket), on a copy of /etc/nginx; fcgiwrap is started by the test on its own socket.
const { serverTests } = require('./serverflow');

serverTests('nginx', site => site.startNginxGuide());
