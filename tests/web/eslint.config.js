// The page's tests linted by the page's own rules (web/eslint.config.js).
import config from '../../web/eslint.config.js';

export default config;
