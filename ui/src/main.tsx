// First, so React's scheduler finds it.
import './immediate';
import { createRoot } from 'react-dom/client';
import { Channel } from './bridge/channel';
import { invoke } from './bridge/invoke';
import { nativeBridge } from './bridge/native';
import { App } from './app/App';
import { installErrorReporting } from './app/errors';

// The end-to-end tests reach the bridge through this; it exists only when the shell runs
// under automation.
if (nativeBridge()?.automation) window.__brask = { invoke, Channel };

installErrorReporting();
createRoot(document.getElementById('root')!).render(<App />);
